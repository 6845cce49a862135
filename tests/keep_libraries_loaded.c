/* Preloaded into sanitizer runs. Mesa unloads its driver when GLFW ends,
 * and the blocks the driver's own data still point to then show up as leaks
 * in an "<unknown module>" that no suppression can name. With dlclose a
 * no-op they stay reachable, as at any exit without unloading; leaks of the
 * program's own code are reported as before. */
int dlclose(void* handle)
{
    (void)handle;
    return 0;
}

/* Linked into the sanitizer build of the program only. Mesa unloads its
 * driver when GLFW ends, and the blocks that the driver's own data still
 * point to then show up as leaks in an "<unknown module>" that no
 * suppression can name. With dlclose doing nothing they stay reachable, as
 * at any exit without unloading; leaks of the program's own code are
 * reported as before. */
int dlclose(void* handle);

int dlclose(void* handle)
{
    (void)handle;
    return 0;
}

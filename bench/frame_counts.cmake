# Checks per-frame counts that must be exact, measured by the probe on the
# unmodified programs: cmake -DPROBE=... -DPROGRAM=... [-DFLOOR=...]
# -DOUT=prefix -DCHECK=draws|allocations -P frame_counts.cmake
#
# draws: every frame of PROGRAM issues exactly six draw calls.
# allocations: PROGRAM's steadiest frame allocates no more than FLOOR's.

function(probe_run program out)
  file(REMOVE ${out})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LD_PRELOAD=${PROBE} BENCH_OUT=${out} BENCH_FRAMES=90
            BENCH_WARMUP=30 BENCH_UNCAPPED=1 ${program}
    RESULT_VARIABLE status OUTPUT_QUIET TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${program} under the probe ended with ${status}")
  endif()
  if(NOT EXISTS ${out})
    message(FATAL_ERROR "${program} never swapped a frame: no result in ${out}")
  endif()
  file(READ ${out} line)
  set(line "${line}" PARENT_SCOPE)
endfunction()

function(field line name result)
  if(NOT line MATCHES " ${name}=(-?[0-9]+)")
    message(FATAL_ERROR "no ${name} in: ${line}")
  endif()
  set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

probe_run(${PROGRAM} ${OUT}.program)
if(CHECK STREQUAL "draws")
  field("${line}" frame_draws_min least)
  field("${line}" frame_draws_max most)
  if(NOT least EQUAL 6 OR NOT most EQUAL 6)
    message(FATAL_ERROR "draw calls per frame: expected 6 in every frame, observed ${least} to ${most}")
  endif()
elseif(CHECK STREQUAL "allocations")
  field("${line}" frame_allocs_min program_allocs)
  probe_run(${FLOOR} ${OUT}.floor)
  field("${line}" frame_allocs_min floor_allocs)
  if(program_allocs GREATER floor_allocs)
    message(FATAL_ERROR "allocations in the steadiest frame: program ${program_allocs}, floor ${floor_allocs}")
  endif()
  message(STATUS "allocations in the steadiest frame: program ${program_allocs}, floor ${floor_allocs}")
else()
  message(FATAL_ERROR "CHECK must be draws or allocations")
endif()

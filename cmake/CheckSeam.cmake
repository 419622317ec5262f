# The system's code reaches the backends only through the platform interfaces: no file of it may
# include the X11 backend, the simulated desktop, or xcb/Xlib headers. Run with -DSOURCES=<list>
# -DSTAMP=<file>.
set(bad "")
foreach(source ${SOURCES})
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](platform/x11/|platform/sim/|xcb/|X11/)")
  foreach(line ${lines})
    string(APPEND bad "\n  ${source}: ${line}")
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "the system's code includes a backend:${bad}")
endif()
file(TOUCH "${STAMP}")

# oiltool_test runs the built oiltool as a process; it needs the program's path
# and the program built first.
if(TARGET oiltool AND TARGET oiltool_test)
  target_compile_definitions(oiltool_test PRIVATE OILTOOL_PATH="$<TARGET_FILE:oiltool>"
                             TESSARO_PROJECT_VERSION="${PROJECT_VERSION}")
  add_dependencies(oiltool_test oiltool)
endif()

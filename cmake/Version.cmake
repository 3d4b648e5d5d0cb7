# The version, 6.1.<n>: n is the number of commits that made these sources,
# so each commit has a version of its own and apt sees every change as an
# upgrade. Sources without git take ZVK_VERSION_PATCH from whoever builds
# (-DZVK_VERSION_PATCH=n), else 0. Included before project().
if(NOT DEFINED ZVK_VERSION_PATCH)
  execute_process(COMMAND git -C ${CMAKE_CURRENT_LIST_DIR}/.. rev-list --count HEAD
    OUTPUT_VARIABLE ZVK_VERSION_PATCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE ZVK_GIT_RESULT)
  if(NOT ZVK_GIT_RESULT EQUAL 0 OR NOT ZVK_VERSION_PATCH MATCHES "^[0-9]+$")
    set(ZVK_VERSION_PATCH 0)
  else()
    # A new commit or another branch configures again, so the version follows.
    foreach(ref HEAD logs/HEAD)
      execute_process(COMMAND git -C ${CMAKE_CURRENT_LIST_DIR}/.. rev-parse --path-format=absolute --git-path ${ref}
        OUTPUT_VARIABLE ZVK_GIT_FILE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(ZVK_GIT_FILE AND EXISTS "${ZVK_GIT_FILE}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZVK_GIT_FILE}")
      endif()
    endforeach()
  endif()
endif()

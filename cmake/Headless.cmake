# The headless targets (the libraries without widgets and the backup service)
# must not reach Qt Widgets or Qt Gui through anything they link: the service
# runs where no display library is installed. Checked at configure time over
# the links, link options and imported library files of every target reached,
# private ones included, so a link added anywhere below fails the
# configuration, with or without the tests. A display library counts by its
# target and by any other spelling a link can take: a raw -l flag (-lQt6Gui,
# -Wl,-lQt6Gui, -l:libQt6Gui.so.6) or a library file's path
# (/usr/lib/.../libQt6Widgets.so.6).

set(ZVK_DISPLAY_TARGETS Qt6::Widgets Qt6::Gui Qt::Widgets Qt::Gui zvk_widgets)
set(ZVK_DISPLAY_FILES
  "(^|[/\\:,])(-l:?)?(lib)?Qt[0-9]*(Gui|Widgets|OpenGL|OpenGLWidgets|PrintSupport)(_debug|d)?([.][A-Za-z0-9_.]*)?(,|$)")

# zvk_link_path(<target> <banned-list> <out>): the chain of links from <target>
# to the first target of <banned-list> it reaches, or empty.
function(zvk_link_path target banned out)
  set(seen ${target})
  set(todo ${target})
  set(path_${target} ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST banned OR t MATCHES "${ZVK_DISPLAY_FILES}")
      set(${out} "${path_${t}}" PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${t})
      continue()
    endif()
    set(next "")
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND next ${aliased})
    endif()
    # An imported target may name its library file and its own links per configuration.
    set(properties LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INTERFACE_LINK_LIBRARIES_DIRECT
                   LINK_OPTIONS INTERFACE_LINK_OPTIONS
                   IMPORTED_LOCATION IMPORTED_LINK_INTERFACE_LIBRARIES IMPORTED_LINK_DEPENDENT_LIBRARIES)
    get_target_property(configs ${t} IMPORTED_CONFIGURATIONS)
    if(configs)
      foreach(config IN LISTS configs)
        string(TOUPPER "${config}" config)
        list(APPEND properties IMPORTED_LOCATION_${config} IMPORTED_LINK_INTERFACE_LIBRARIES_${config}
                               IMPORTED_LINK_DEPENDENT_LIBRARIES_${config})
      endforeach()
    endif()
    foreach(property IN LISTS properties)
      get_target_property(libs ${t} ${property})
      if(libs)
        foreach(lib IN LISTS libs)
          if(lib MATCHES "\\$<")
            # Whatever a generator expression may name counts as linked.
            string(REGEX MATCHALL "[A-Za-z0-9_.+/-]+(::[A-Za-z0-9_.+-]+)?" names "${lib}")
            list(APPEND next ${names})
          else()
            list(APPEND next ${lib})
          endif()
        endforeach()
      endif()
    endforeach()
    foreach(n IN LISTS next)
      if(NOT n IN_LIST seen)
        list(APPEND seen ${n})
        list(APPEND todo ${n})
        set(path_${n} ${path_${t}} ${n})
      endif()
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# zvk_require_unlinked(<banned-list> <heading> <target>...): fails the
# configuration when one of the targets reaches a target of <banned-list> (or a
# display library) through its links, under <heading>, naming each chain.
function(zvk_require_unlinked banned heading)
  set(faults "")
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "${CMAKE_CURRENT_FUNCTION}: no target ${target}")
    endif()
    zvk_link_path(${target} "${banned}" path)
    if(path)
      list(JOIN path " -> " chain)
      string(APPEND faults "\n  ${chain}")
    endif()
  endforeach()
  if(faults)
    message(FATAL_ERROR "${heading}:${faults}")
  endif()
endfunction()

# zvk_require_headless(<target>...): none of them reaches a display library.
function(zvk_require_headless)
  zvk_require_unlinked("${ZVK_DISPLAY_TARGETS}" "Headless targets reach Qt Widgets or Qt Gui through their links" ${ARGN})
endfunction()

# zvk_require_apart(<banned-list> <target>...): none of the targets reaches a
# target of <banned-list>. The service program uses it to keep every library
# of the window out of its links.
function(zvk_require_apart banned)
  zvk_require_unlinked("${banned}" "Targets reach a library they must stay apart from" ${ARGN})
endfunction()

# The build number, CFBundleVersion of every bundle: the build's time as yyyyMMddHHmm (UTC), fixed when the
# build is configured. The update feed and the release notes' headings carry such numbers, and the widget
# notices a new build by it; CFBundleShortVersionString stays the project's version, the one people see.
#   -DTALLYHOP_BUILD_NUMBER=yyyyMMddHHmm      sets it outright;
#   SOURCE_DATE_EPOCH in the environment      gives the time instead of the clock (reproducible builds);
#   -DTALLYHOP_BUILD_NUMBER_FROM_COMMIT=ON    takes the last commit's time, when git has one.
# The result is TALLYHOP_BUNDLE_VERSION, for the Info.plist templates.
include_guard(GLOBAL)

set(TALLYHOP_BUILD_NUMBER "" CACHE STRING "CFBundleVersion as yyyyMMddHHmm; empty: the build's time")
option(TALLYHOP_BUILD_NUMBER_FROM_COMMIT "Take the build number from the last commit's time" OFF)

if(TALLYHOP_BUILD_NUMBER)
  if(NOT TALLYHOP_BUILD_NUMBER MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$")
    message(FATAL_ERROR "TALLYHOP_BUILD_NUMBER must be twelve digits (yyyyMMddHHmm), not \"${TALLYHOP_BUILD_NUMBER}\"")
  endif()
  set(TALLYHOP_BUNDLE_VERSION ${TALLYHOP_BUILD_NUMBER})
else()
  set(commit_time "")
  if(TALLYHOP_BUILD_NUMBER_FROM_COMMIT AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
        OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_result)
      if(NOT git_result EQUAL 0 OR NOT commit_time MATCHES "^[0-9]+$")
        set(commit_time "")
      endif()
    endif()
    if(NOT commit_time)
      message(WARNING "No commit time from git: the build number is the build's time")
    endif()
  endif()
  if(commit_time)
    # string(TIMESTAMP) takes SOURCE_DATE_EPOCH as the time to format.
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
    string(TIMESTAMP TALLYHOP_BUNDLE_VERSION "%Y%m%d%H%M" UTC)
    unset(ENV{SOURCE_DATE_EPOCH})
  else()
    string(TIMESTAMP TALLYHOP_BUNDLE_VERSION "%Y%m%d%H%M" UTC)
  endif()
endif()
message(STATUS "Build number (CFBundleVersion): ${TALLYHOP_BUNDLE_VERSION}")

cmake_minimum_required(VERSION 3.25)
# Which usage-data endpoints configuring accepts. Run with -DCHECK=<endpoint_check.cmake>; each
# case runs in a child so that a refusal (a fatal error) can be seen.
if(DEFINED VALUE)
  include(${CHECK})
  keslo_check_analytics_endpoint("${VALUE}")
  return()
endif()

set(accepted
  ""
  "https://usage.example.com/v1/events"
  "https://usage.example.com:8443/v1/events"
  "https://[::1]:8443/v1/events")
set(refused
  "http://usage.example.com/v1/events"
  "https://usage.example.com/v1/events/"
  "https://usage.example.com/v2/events"
  "https://usage.example.com/v1/events?x=1"
  "https://user@usage.example.com/v1/events"
  "https://usage.example.com"
  "usage.example.com/v1/events"
  "https://usage.example.com\"/v1/events")
set(failures 0)
foreach(kind accepted refused)
  foreach(value IN LISTS ${kind})
    execute_process(COMMAND ${CMAKE_COMMAND} -DCHECK=${CHECK} "-DVALUE=${value}" -P ${CMAKE_CURRENT_LIST_FILE}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if((kind STREQUAL "accepted" AND NOT rc EQUAL 0) OR (kind STREQUAL "refused" AND rc EQUAL 0))
      message(SEND_ERROR "\"${value}\" should be ${kind}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} endpoint case(s) wrong")
endif()

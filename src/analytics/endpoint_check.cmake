# The usage-data endpoint a build may carry: empty (no usage data), or an https address of a
# host, with an optional port, and the path "/v1/events".
function(keslo_check_analytics_endpoint value)
  if(NOT value STREQUAL "" AND NOT value MATCHES "^https://([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?/v1/events$")
    message(FATAL_ERROR "KESLO_ANALYTICS_ENDPOINT must be empty or https://HOST/v1/events, not \"${value}\"")
  endif()
endfunction()

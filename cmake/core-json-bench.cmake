# simdjson is only the floor that bench/json_project_bench.cpp measures against; vorn_core never
# links it. The bench targets are made after the fragments are read, hence the deferred call.
find_package(simdjson QUIET)
function(vorn_link_json_bench)
  if(TARGET json_project_bench AND TARGET simdjson::simdjson)
    target_link_libraries(json_project_bench PRIVATE simdjson::simdjson)
    target_compile_definitions(json_project_bench PRIVATE VORN_HAVE_SIMDJSON=1)
  endif()
endfunction()
cmake_language(DEFER CALL vorn_link_json_bench)

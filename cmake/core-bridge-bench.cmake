# bench/bridge_bench.cpp serves its files from the loopback fake backend of the tests and runs
# vorn-invoke; the bench targets are made after the fragments are read, hence the deferred call.
function(vorn_link_bridge_bench)
  if(TARGET bridge_bench AND TARGET vorn_test_support)
    find_package(CURL REQUIRED)
    target_link_libraries(bridge_bench PRIVATE vorn_test_support CURL::libcurl)
    add_dependencies(bridge_bench vorn-invoke)
  elseif(TARGET bridge_bench)
    set_target_properties(bridge_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)  # needs the test fakes
  endif()
endfunction()
cmake_language(DEFER CALL vorn_link_bridge_bench)

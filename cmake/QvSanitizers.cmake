# Sanitizer builds: light optimisation, and line tables only (enough for the
# reports' stack traces, and far quicker to build and link than full debug data).
if(QV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -g1 -O1)
  add_link_options(-fsanitize=thread)
elseif(QV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1 -O1)
  add_link_options(-fsanitize=address,undefined)
  # The fuzzers are built in this same tree: the code they reach carries
  # libFuzzer's coverage hooks (the tests run with them too, a little slower),
  # and no second sanitizer build of the libraries is needed for them.
  if(QV_BUILD_FUZZERS)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
elseif(NOT QV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QV_SANITIZE must be empty, 'thread' or 'address'")
endif()

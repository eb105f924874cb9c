# AddressSanitizer and UndefinedBehaviorSanitizer for the test build
# (QM_SANITIZE), or ThreadSanitizer for the threaded tests (QM_TSAN). The two
# cannot share one build: ThreadSanitizer has a memory layout of its own.
if(QM_SANITIZE AND QM_TSAN)
  message(FATAL_ERROR "QM_SANITIZE and QM_TSAN exclude each other: use one build folder for each")
endif()
if(QM_SANITIZE)
  set(QM_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${QM_SANITIZER_FLAGS})
  add_link_options(${QM_SANITIZER_FLAGS})
endif()
if(QM_TSAN)
  set(QM_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${QM_SANITIZER_FLAGS})
  add_link_options(${QM_SANITIZER_FLAGS})
endif()

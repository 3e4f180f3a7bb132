# After a program's link (cmake/lazy_binding.cmake): fails when the program
# still needs one of the libraries it binds on first call.
#   cmake -DPROGRAM=file -DOBJDUMP=objdump -DSONAMES=a.so.1|b.so.2 -P lazy_binding_check.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read the needed libraries of ${PROGRAM}")
endif()
string(REPLACE "|" ";" sonames "${SONAMES}")
set(still "")
foreach(soname IN LISTS sonames)
  string(REPLACE "." "\\." pattern "${soname}")
  string(REPLACE "+" "\\+" pattern "${pattern}")
  if(dynamic MATCHES "NEEDED +${pattern}\n")
    list(APPEND still "${soname}")
  endif()
endforeach()
if(still)
  message(FATAL_ERROR "${PROGRAM} still needs ${still} at its start: a variable or vtable of the library "
                      "(which no stub can stand for) binds to it, or it is linked without --as-needed")
endif()

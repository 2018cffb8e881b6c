# The presets build with what Debian 12 and its derivatives package, from the
# paths where Debian puts it. numcheck_need_debian(<package> <what> <found>)
# stops configuring, naming <package>, when <found> is false: a missing
# package says which one it is, not which path or program is missing.
function(numcheck_need_debian package what found)
  if(NOT found)
    message(FATAL_ERROR "${what} is missing: install Debian's ${package} "
      "package. The presets are made for Debian 12 and its derivatives.")
  endif()
endfunction()

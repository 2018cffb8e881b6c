# Run by cpack once it has staged the files of a package, before it packs
# them: gives each the time of now. Installed files keep the times of their
# sources, which the .rpm keeps where they are older than SOURCE_DATE_EPOCH,
# so that a clone's own times would reach its bytes; newer, each is dated
# SOURCE_DATE_EPOCH.
file(GLOB_RECURSE staged LIST_DIRECTORIES true
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
if(staged)
  file(TOUCH_NOCREATE ${staged})
endif()

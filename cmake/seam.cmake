# The platform seam, kept by the build: SDL2 is for platform/window/, libpng
# and giflib for platform/files/ (and libpng for the thumbnailer's PNG
# writer). Every other target finds our own SDL.h, png.h and gif_lib.h
# first, and each of them stops the compilation with a message naming the
# folder that owns the library. tests/seam also follows every header that a
# source reaches, for the library headers that these do not stand in for.
set(DUOVIEW_SEAM_GUARD ${CMAKE_CURRENT_LIST_DIR}/seam_guard)
include_directories(BEFORE ${DUOVIEW_SEAM_GUARD})

# For the targets that own one of the libraries.
function(duoview_owns_external_headers target)
  get_target_property(directories ${target} INCLUDE_DIRECTORIES)
  if(directories)
    list(REMOVE_ITEM directories ${DUOVIEW_SEAM_GUARD})
    set_property(TARGET ${target} PROPERTY INCLUDE_DIRECTORIES ${directories})
  endif()
endfunction()

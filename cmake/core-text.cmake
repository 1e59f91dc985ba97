# Text overlays: FreeType measures a text in the face drawtext draws it with, and fontconfig names
# the face drawtext falls back to when no font file is given.
pkg_check_modules(VORN_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(VORN_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(vorn_core PUBLIC PkgConfig::VORN_FREETYPE PkgConfig::VORN_FONTCONFIG)

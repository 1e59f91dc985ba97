# The fonts of the built-in font catalog, built into <build>/fonts (beside the program, where the
# render's font search and the page's font loader look) from the self-hosted font packages in
# web/node_modules (installed from the lock file): each package's per-script WOFF2 files of the
# regular weight are unpacked to TrueType and merged into one file per slug, with the package's
# licence beside it. Needs woff2_decompress and pyftmerge (Debian: woff2, fonttools).
# The slugs are those of the catalog's built-in list (src/fonts/builtin_fonts.inc), read from it.
set(vorn_font_list ${CMAKE_SOURCE_DIR}/src/fonts/builtin_fonts.inc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vorn_font_list})
file(STRINGS ${vorn_font_list} vorn_font_rows REGEX "^VORN_FONT\\(")
set(VORN_FONT_SLUGS)
foreach(row ${vorn_font_rows})
  if(NOT row MATCHES "^VORN_FONT\\(\"([a-z0-9-]+)\"")
    message(FATAL_ERROR "${vorn_font_list}: a font line without a plain slug: ${row}")
  endif()
  list(APPEND VORN_FONT_SLUGS ${CMAKE_MATCH_1})
endforeach()
if(NOT VORN_FONT_SLUGS)
  message(FATAL_ERROR "${vorn_font_list} lists no fonts")
endif()
set(VORN_FONTSOURCE_DIR "${CMAKE_SOURCE_DIR}/web/node_modules/@fontsource" CACHE PATH
    "Where the self-hosted font packages are installed")
set(vorn_fonts_out ${CMAKE_BINARY_DIR}/fonts)
set(vorn_font_outputs)
foreach(slug ${VORN_FONT_SLUGS})
  add_custom_command(
    OUTPUT ${vorn_fonts_out}/${slug}.ttf ${vorn_fonts_out}/${slug}.LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -DSLUG=${slug} -DPACKAGE_DIR=${VORN_FONTSOURCE_DIR}/${slug}
            -DOUT_DIR=${vorn_fonts_out} -DWORK_DIR=${CMAKE_BINARY_DIR}/fonts-work/${slug}
            -P ${CMAKE_SOURCE_DIR}/cmake/build_font.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/build_font.cmake ${CMAKE_SOURCE_DIR}/web/package-lock.json
    COMMENT "Building the font ${slug}.ttf"
    VERBATIM)
  list(APPEND vorn_font_outputs ${vorn_fonts_out}/${slug}.ttf)
endforeach()
add_custom_target(vorn-fonts ALL DEPENDS ${vorn_font_outputs})

# cmake -DSLUG=… -DPACKAGE_DIR=… -DOUT_DIR=… -DWORK_DIR=… -P build_font.cmake
# One catalog font: the package's regular-weight WOFF2 subsets (Latin, Latin Extended and
# whatever else it ships) unpacked with woff2_decompress and merged with pyftmerge into
# OUT_DIR/SLUG.ttf; the package's licence is copied to OUT_DIR/SLUG.LICENSE.txt.
foreach(v SLUG PACKAGE_DIR OUT_DIR WORK_DIR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "build_font.cmake needs -D${v}=…")
  endif()
endforeach()

find_program(WOFF2_DECOMPRESS woff2_decompress)
find_program(PYFTMERGE pyftmerge)
if(NOT WOFF2_DECOMPRESS OR NOT PYFTMERGE)
  message(FATAL_ERROR "Building the catalog fonts needs woff2_decompress and pyftmerge "
                      "(Debian packages woff2 and fonttools; ./scripts/setup.sh installs them)")
endif()

set(files ${PACKAGE_DIR}/files)
if(NOT EXISTS ${PACKAGE_DIR}/LICENSE OR NOT EXISTS ${files}/${SLUG}-latin-400-normal.woff2
   OR NOT EXISTS ${files}/${SLUG}-latin-ext-400-normal.woff2)
  message(FATAL_ERROR "The font package for ${SLUG} is missing or incomplete in ${PACKAGE_DIR}: "
                      "run `npm ci` in web/ (./scripts/setup.sh does)")
endif()

file(GLOB subsets ${files}/${SLUG}-*-400-normal.woff2)
list(SORT subsets)
# Latin first: where subsets share a character, the first file's glyph is kept.
list(REMOVE_ITEM subsets ${files}/${SLUG}-latin-400-normal.woff2 ${files}/${SLUG}-latin-ext-400-normal.woff2)
list(PREPEND subsets ${files}/${SLUG}-latin-400-normal.woff2 ${files}/${SLUG}-latin-ext-400-normal.woff2)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR} ${OUT_DIR})
set(parts)
foreach(src ${subsets})
  get_filename_component(name ${src} NAME_WE)
  file(COPY ${src} DESTINATION ${WORK_DIR})
  execute_process(COMMAND ${WOFF2_DECOMPRESS} ${WORK_DIR}/${name}.woff2 RESULT_VARIABLE rc OUTPUT_QUIET
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK_DIR}/${name}.ttf)
    message(FATAL_ERROR "woff2_decompress failed on ${src}: ${err}")
  endif()
  list(APPEND parts ${WORK_DIR}/${name}.ttf)
endforeach()

set(merged ${WORK_DIR}/${SLUG}.merged.ttf)
execute_process(COMMAND ${PYFTMERGE} --output-file=${merged} ${parts} RESULT_VARIABLE rc OUTPUT_QUIET
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${merged})
  message(FATAL_ERROR "pyftmerge failed for ${SLUG}: ${err}")
endif()

# Renamed into place, so a failed build never leaves a half-written font for the render to find.
file(COPY_FILE ${PACKAGE_DIR}/LICENSE ${OUT_DIR}/${SLUG}.LICENSE.txt)
file(RENAME ${merged} ${OUT_DIR}/${SLUG}.ttf)
file(REMOVE_RECURSE ${WORK_DIR})

# Media import: ICU's character properties name the letters and digits kept in thumbnail names.
pkg_check_modules(VORN_ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(vorn_core PUBLIC PkgConfig::VORN_ICU_UC)

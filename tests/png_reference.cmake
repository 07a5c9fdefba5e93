# png_reference_test compares the PNG codec's drawn pixels with libpng's
# decoding. libpng is linked into that test program only; without it the
# test reports itself skipped.
find_package(PNG QUIET)
if(TARGET png_reference_test AND PNG_FOUND)
  target_link_libraries(png_reference_test PRIVATE PNG::PNG)
  target_compile_definitions(png_reference_test PRIVATE TESSARO_HAVE_LIBPNG=1)
endif()

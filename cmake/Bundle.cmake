# Layout of the self-contained application bundle in the build tree.
set(QM_BUNDLE_DIR      ${CMAKE_BINARY_DIR}/QuenmarScan.app/Contents)
set(QM_MACOS_DIR       ${QM_BUNDLE_DIR}/MacOS)
set(QM_RESOURCES_DIR   ${QM_BUNDLE_DIR}/Resources)
set(QM_FRAMEWORKS_DIR  ${QM_BUNDLE_DIR}/Frameworks)
file(MAKE_DIRECTORY ${QM_MACOS_DIR} ${QM_RESOURCES_DIR} ${QM_FRAMEWORKS_DIR})

# Places a shared library in the bundle under a plain ".dylib" file name,
# the name the application looks for.
function(qm_bundle_library target dir name)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    SUFFIX ".dylib"
    LIBRARY_OUTPUT_DIRECTORY ${dir})
endfunction()

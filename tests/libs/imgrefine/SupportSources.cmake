# The drawn pages and the crop grid's frames: shared by the tests and by
# the benchmarks that draw the same pages.
set(IMGREFINE_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(IMGREFINE_TEST_SUPPORT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CropGridCells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InkLayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageOnSheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SheetSides.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyntheticPage.cpp)

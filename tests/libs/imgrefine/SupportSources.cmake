# The drawn pages, the generated frames and the judge of a crop: shared by
# the tests and by the benchmarks that draw the same frames.
set(IMGREFINE_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(IMGREFINE_TEST_SUPPORT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CropGridCells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CropJudge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CropTrial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Formatted.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameSampler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameSpec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameTruth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeneratedFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HandCut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImagePix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InkLayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LumaPlane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NamedFrames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageOnSheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageRegistration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SheetCanvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SheetPainter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SheetSides.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SyntheticPage.cpp)

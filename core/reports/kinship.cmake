# Kinship: relation keys, the analyser, its localized terms and the kinship report.
target_sources(GenorraCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/KinshipKeyParts_p.h
    ${CMAKE_CURRENT_LIST_DIR}/KinshipAnalyserDataObject.h
    ${CMAKE_CURRENT_LIST_DIR}/KinshipAnalyserPersonDictObject.h
    ${CMAKE_CURRENT_LIST_DIR}/KinshipAnalyser.h
    ${CMAKE_CURRENT_LIST_DIR}/KinshipAnalyser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KinshipAnalyser_p.h
    ${CMAKE_CURRENT_LIST_DIR}/KinshipAnalyser_Keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KinshipAnalyser_DirectRelatives.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KinshipAnalyser_Walks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KinshipAnalyserRunCache.h
    ${CMAKE_CURRENT_LIST_DIR}/KinshipAnalyserRunCache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KinshipLocalizer.h
    ${CMAKE_CURRENT_LIST_DIR}/KinshipLocalizer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KinshipLocalizer_Converter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KinshipLocalizer_Terms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KinshipAnalyzerReportGenerator.h
    ${CMAKE_CURRENT_LIST_DIR}/KinshipAnalyzerReportGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KinshipTableRun_p.h
    ${CMAKE_CURRENT_LIST_DIR}/KinshipTableRun.cpp
)

if(BUILD_TESTING)
    file(GLOB _kinship_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/kinship/*.cpp)
    genorra_add_test(NAME core_reports_tests SOURCES ${_kinship_tests} LIBS GenorraCore)
endif()

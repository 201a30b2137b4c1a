# Person, family group and narrative reports, and the family quiz.
target_sources(GenorraCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/NarrativeReportGenerator.h
    ${CMAKE_CURRENT_LIST_DIR}/NarrativeReportGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NarrativeReportGenerator_Generate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FamilyGroupReportGenerator.h
    ${CMAKE_CURRENT_LIST_DIR}/FamilyGroupReportGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonReportGenerator.h
    ${CMAKE_CURRENT_LIST_DIR}/ReportChartPicture.h
    ${CMAKE_CURRENT_LIST_DIR}/ReportChartPicture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportPrintPictures.h
    ${CMAKE_CURRENT_LIST_DIR}/ReportPrintPictures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonReportGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonReportGenerator_TextBasedAncestors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonReportGenerator_TextBasedDescendants.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PersonReportGenerator_Kinship.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuizQuestionObject.h
    ${CMAKE_CURRENT_LIST_DIR}/QuizGenerator.h
    ${CMAKE_CURRENT_LIST_DIR}/QuizGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuizGenerator_Questions.cpp
)

if(BUILD_TESTING)
    file(GLOB _person_report_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/person/*.cpp)
    if(_person_report_tests)
        genorra_add_test(NAME core_person_reports_tests SOURCES ${_person_report_tests} LIBS GenorraCore)
        target_include_directories(core_person_reports_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/person ${CMAKE_CURRENT_LIST_DIR}/tests)
        target_compile_options(core_person_reports_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)
    endif()
endif()

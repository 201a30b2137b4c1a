# Report frame, output-language string tables, report images and the list, place, event and
# distinctive-person reports.
target_sources(GenorraCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/LocalizationManager.h ${CMAKE_CURRENT_LIST_DIR}/LocalizationManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportViewDataProvider.h ${CMAKE_CURRENT_LIST_DIR}/ReportViewDataProvider.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportRecords_p.h ${CMAKE_CURRENT_LIST_DIR}/ReportRecords.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BaseReportGenerator.h ${CMAKE_CURRENT_LIST_DIR}/BaseReportGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BaseReportGenerator_Sources.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BaseReportGenerator_EmbeddedImages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportSorting_p.h
    ${CMAKE_CURRENT_LIST_DIR}/PersonListReportGenerator.h ${CMAKE_CURRENT_LIST_DIR}/PersonListReportGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BirthdayReportGenerator.h ${CMAKE_CURRENT_LIST_DIR}/BirthdayReportGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MarriageListReportGenerator.h ${CMAKE_CURRENT_LIST_DIR}/MarriageListReportGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ToDoReportGenerator.h ${CMAKE_CURRENT_LIST_DIR}/ToDoReportGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlacesReportGenerator.h ${CMAKE_CURRENT_LIST_DIR}/PlacesReportGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventsReportGenerator.h ${CMAKE_CURRENT_LIST_DIR}/EventsReportGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DistinctivePersonReportGenerator.h ${CMAKE_CURRENT_LIST_DIR}/DistinctivePersonReportGenerator.cpp
)

if(BUILD_TESTING)
    file(GLOB _report_frame_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/frame/*.cpp)
    genorra_add_test(NAME core_report_frame_tests SOURCES ${_report_frame_tests} LIBS GenorraCore)
    target_include_directories(core_report_frame_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/frame ${CMAKE_CURRENT_LIST_DIR}/tests)
    # Tables of expected names read better as plain literals.
    target_compile_options(core_report_frame_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)
endif()

add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/webengine ${CMAKE_CURRENT_BINARY_DIR}/webengine)

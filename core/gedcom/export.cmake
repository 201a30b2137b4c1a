# GEDCOM export: the exporter, its records and its character sets.
target_sources(GenorraCore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GedcomExporter.h ${CMAKE_CURRENT_LIST_DIR}/GedcomExporter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GedcomExporter_Records.cpp ${CMAKE_CURRENT_LIST_DIR}/GedcomExporter_p.h
    ${CMAKE_CURRENT_LIST_DIR}/GedcomExporter_Structures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/String_AnselEncoding.h ${CMAKE_CURRENT_LIST_DIR}/String_AnselEncoding.cpp
)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/GedcomExporter.cpp TARGET_DIRECTORY GenorraCore APPEND PROPERTY
    COMPILE_DEFINITIONS GENORRA_VERSION_STRING="${PROJECT_VERSION}")

if(BUILD_TESTING)
    file(GLOB _gedcom_export_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/export/*.cpp)
    genorra_add_test(NAME core_gedcom_export_tests
        SOURCES ${_gedcom_export_tests}
        LIBS GenorraCore)
    # A bundle of the kind the application is, holding the document's picture.
    qt_add_resources(core_gedcom_export_tests "gedcom_export_test_bundle"
        PREFIX "/GedcomExportTestBundle"
        BASE ${CMAKE_CURRENT_LIST_DIR}/tests/export/data
        FILES ${CMAKE_CURRENT_LIST_DIR}/tests/export/data/images/DocIcon.png)
endif()

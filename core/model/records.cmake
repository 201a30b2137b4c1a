# The records of the family database: entity classes with their operations, caches and derived keys.
# They stand on the synced object base of the database package and draw with VantoroCore.
if(NOT TARGET VantoroCore)
    message(STATUS "GenorraCore: the records wait for the drawing library")
    return()
endif()
get_target_property(_records_core_sources GenorraCore SOURCES)
list(FILTER _records_core_sources INCLUDE REGEX "SyncedObject\\.cpp$")
if(NOT _records_core_sources)
    message(STATUS "GenorraCore: the records wait for the database package")
    return()
endif()

target_sources(GenorraCore PRIVATE
    RecordSupport_p.h RecordSupport.cpp RecordClasses.cpp
    BaseObject.h BaseObject.cpp
    Label.h Label.cpp
    Note.h Note.cpp
    NoteContainer.h NoteContainer.cpp
    MediaContainer.h MediaContainer.cpp
    SourceContainer.h SourceContainer.cpp
    Source.h Source.cpp
    SourceRelation.h SourceRelation.cpp
    ToDo.h ToDo.cpp
    Place.h Place.cpp
    Coordinate.h Coordinate.cpp
    SavedView.h SavedChart.h SavedReport.h SavedView.cpp
    Person.cpp Person_Events.cpp Person_Families.cpp Person_AdditionalNames.cpp
    Person_FamilySearchIntegration.cpp Person_KeyValueAccess.cpp
    AdditionalName.h AdditionalName.cpp
    Family.h Family.cpp
    ChildRelation.h ChildRelation.cpp
    Event.cpp Event_LDSTemples.cpp
    PersonEvent.cpp
    FamilyEvent.cpp
    Fact.cpp
)

if(BUILD_TESTING)
    file(GLOB _records_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/records/*.cpp)
    if(_records_tests)
        genorra_add_test(NAME core_records_tests SOURCES ${_records_tests} LIBS GenorraCore)
        target_include_directories(core_records_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/records)
    endif()
endif()

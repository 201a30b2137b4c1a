# The store of historical events and the converter of older single-file databases. Both stand on
# the object store.
get_target_property(_history_platform_sources GenorraPlatform SOURCES)
list(FILTER _history_platform_sources INCLUDE REGEX "PersistentStoreCoordinator\\.cpp$")
if(NOT _history_platform_sources)
    return()
endif()

target_sources(GenorraCore PRIVATE
    HistoryDatabase.h HistoryDatabase_p.h HistoryDatabase.cpp
    HistoryCategory.h HistoryCategory.cpp
    HistoryEvent.h HistoryEvent.cpp
    DatabaseConverter.h DatabaseConverter.cpp
)
set_property(SOURCE HistoryDatabase.cpp APPEND PROPERTY COMPILE_DEFINITIONS GENORRA_VERSION="${PROJECT_VERSION}")

if(BUILD_TESTING)
    file(GLOB _history_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/history/*.cpp)
    genorra_add_test(NAME core_history_tests SOURCES ${_history_tests} LIBS GenorraCore)
    # The converter tests use the package tests' folder fixture.
    target_include_directories(core_history_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/package)
endif()

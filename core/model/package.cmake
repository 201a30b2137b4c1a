# The database package: controller, contexts, change log, model versions. It stands on the object
# store, so it is built once the store is part of GenorraPlatform.
get_target_property(_package_platform_sources GenorraPlatform SOURCES)
list(FILTER _package_platform_sources INCLUDE REGEX "PersistentStoreCoordinator\\.cpp$")
if(NOT _package_platform_sources)
    message(STATUS "GenorraCore: the database package waits for the object store")
    return()
endif()

target_sources(GenorraCore PRIVATE
    CoreDataModelHelper.h CoreDataModelHelper.cpp
    CoreDataModelHelper_Store.cpp
    CoreDataPackageController.h CoreDataPackageController.cpp
    CoreDataPackageController_Database.cpp
    PackageOpenNotices.h PackageOpenNotices.cpp
    CoreDataPackageController_DatabaseCaches.cpp
    CoreDataPackageController_DatabaseChanges.cpp
    CoreDataPackageController_Files.cpp
    CoreDataPackageController_Metadata.cpp
    CoreDataPackageController_ObjectCache.cpp
    CoreDataPackageController_PackageStructure.cpp
    CoreDataPackageController_Paths.cpp
    CoreDataPackageManagedObjectContext.h CoreDataPackageManagedObjectContext.cpp
    CoreDataSyncedManagedObjectContext.h CoreDataSyncedManagedObjectContext.cpp
    ManagedObjectContext_DateCache.h ManagedObjectContext_DateCache.cpp
    ManagedObjectContext_NameCache.h
    ManagedObjectContext_ContextOperations_p.h
    ManagedObjectContext_ContextPersons.h ManagedObjectContext_ContextPersons.cpp
    ManagedObjectContext_ContextFamily.h ManagedObjectContext_ContextFamily.cpp
    ManagedObjectContext_ContextSources.h ManagedObjectContext_ContextSources.cpp
    ManagedObjectContext_ToDos.h ManagedObjectContext_ToDos.cpp
    ManagedObjectContext_ContextLabels.h ManagedObjectContext_ContextLabels.cpp
    ManagedObjectContext_ContextGeneral.h ManagedObjectContext_ContextGeneral.cpp
    PackageFiles_p.h PackageFiles.cpp
    SyncedObject.h SyncedObject.cpp
    ProgressWindowProtocol.h
)

target_link_libraries(GenorraCore PRIVATE SQLite::SQLite3)

if(BUILD_TESTING)
    file(GLOB _package_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/*.cpp)
    genorra_add_test(NAME core_package_tests SOURCES ${_package_tests} LIBS GenorraCore SQLite::SQLite3)
    target_include_directories(core_package_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/package)
endif()

# The media records: pictures, audio, movies, PDF documents and web links with their files in the
# database package. They stand on the record classes; movies go through the FFmpeg libraries, in a module
# the core loads at the first movie, and PDF pages through Qt PDF.
get_target_property(_media_core_sources GenorraCore SOURCES)
list(FILTER _media_core_sources INCLUDE REGEX "BaseObject\\.cpp$")
if(NOT _media_core_sources)
    message(STATUS "GenorraCore: the media records wait for the record classes")
    return()
endif()

# GenorraCore is defined one folder up, where its link libraries are resolved: the imported targets
# must be visible there.
find_package(Qt6 REQUIRED COMPONENTS Pdf)
set_target_properties(Qt6::Pdf PROPERTIES IMPORTED_GLOBAL TRUE)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libswscale libswresample libavutil)

target_sources(GenorraCore PRIVATE
    BaseMedia.h BaseMedia.cpp
    MediaContainer_Media.cpp
    MediaFiles_p.h MediaFiles.cpp
    MediaPicture.h MediaPicture.cpp
    MediaAudio.h MediaAudio.cpp
    MediaVideo.h MediaVideo.cpp MediaVideo_Convert.cpp MediaVideo_Movie_p.h MediaVideo_Codecs_p.h
    MediaPDF.h MediaPDF.cpp
    MediaURL.h MediaURL.cpp
    MediaRelation.h MediaRelation.cpp
    BaseMediaRelationAssignment.h BaseMediaRelationAssignment.cpp
    MediaRelationAssignmentPicture.h MediaRelationAssignmentPicture.cpp
    MediaRegistration.cpp
)
target_link_libraries(GenorraCore PRIVATE Qt6::Pdf)

# The FFmpeg libraries pull in about ninety codec libraries: loaded only when a movie is read, they no
# longer slow the start of every program that links the core. The module lies beside the core library.
add_library(GenorraVideoCodecs MODULE VideoCodecsModule.cpp MediaVideo_Codecs_p.h)
target_include_directories(GenorraVideoCodecs PRIVATE ${PROJECT_SOURCE_DIR}/core)
target_link_libraries(GenorraVideoCodecs PRIVATE Qt6::Gui PkgConfig::FFMPEG)
apply_project_defaults(GenorraVideoCodecs)
set_target_properties(GenorraVideoCodecs PROPERTIES LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:GenorraCore>)

if(BUILD_TESTING)
    file(GLOB _media_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/media/*.cpp)
    if(_media_tests)
        genorra_add_test(NAME core_media_tests SOURCES ${_media_tests} LIBS GenorraCore Qt6::Pdf PkgConfig::FFMPEG)
        target_include_directories(core_media_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/media)
    endif()
endif()

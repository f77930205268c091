# The kinds of target that the project is made of.

# What all of our own code is compiled with.
add_library(project_options INTERFACE)
target_include_directories(project_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_include_directories(project_options INTERFACE ${PROJECT_SOURCE_DIR}/include)
target_compile_options(project_options INTERFACE
    "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Werror;-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=>")
if(WIN32)
    target_compile_definitions(project_options INTERFACE
        UNICODE _UNICODE NOMINMAX=1 WIN32_LEAN_AND_MEAN NO_DSHOW_STRSAFE)
    target_link_options(project_options INTERFACE -static)
endif()

# Lists the sources in and beneath a folder. Those in a subfolder "windows" or "native" belong to
# that build alone.
function(list_sources out folder)
    set(other_build windows)
    if(WIN32)
        set(other_build native)
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${folder}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/${other_build}/")
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# add_layer(<folder> [<library>...]): the folder as a library of the same name.
function(add_layer folder)
    list_sources(sources ${folder})
    add_library(${folder} STATIC ${sources})
    target_link_libraries(${folder} PUBLIC project_options ${ARGN})
endfunction()

# add_test_folder(<folder> [SHARDS <n>] [<library>...]): the folder as one test program,
# <folder>_tests. Starting a program under Wine is slow, so CTest sees one test per program rather
# than per case; a long program runs as <n> tests, each a share of its cases (<folder>_0 ...).
function(add_test_folder folder)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "SHARDS" "")
    list_sources(sources ${folder})
    add_executable(${folder}_tests ${sources})
    target_link_libraries(${folder}_tests PRIVATE support GTest::gmock_main
                          ${arg_UNPARSED_ARGUMENTS})
    if(NOT arg_SHARDS)
        set(arg_SHARDS 1)
    endif()
    math(EXPR last "${arg_SHARDS} - 1")
    foreach(shard RANGE ${last})
        set(name ${folder})
        if(arg_SHARDS GREATER 1)
            set(name ${folder}_${shard})
        endif()
        add_test(NAME ${name} COMMAND ${folder}_tests)
        # A program that hangs fails after five minutes rather than holding up the run.
        set_tests_properties(${name} PROPERTIES
            FAIL_REGULAR_EXPRESSION "SKIPPED;DISABLED; 0 tests from" TIMEOUT 300
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${arg_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
endfunction()

# What `cmake --install <tree> --prefix P` puts under P: the programs (bin), the libraries (lib, with
# their version in file name and SONAME), the headers (include/<library>), catalogues, schema
# scripts and examples (share/qorv), and the CMake package (lib/cmake/QORV). Programs and libraries
# find each other and the catalogues relative to their own place, so P may be moved as a whole.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION include)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/QORVCatalogues/ DESTINATION share/qorv/QORVCatalogues
        PATTERN ".gitkeep" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/schema/sqlite.sql ${CMAKE_SOURCE_DIR}/schema/postgresql.sql
              ${CMAKE_SOURCE_DIR}/schema/seed.sql
        DESTINATION share/qorv/schema)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION share/qorv/examples)
# The installer of schema and seed rows that scripts/initdb runs in a checkout.
install(TARGETS qorvinitdb RUNTIME DESTINATION bin)
set_target_properties(qorvinitdb PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")

install(EXPORT QORVTargets NAMESPACE QORV:: DESTINATION lib/cmake/QORV FILE QORVTargets.cmake)
set(QORV_SHARE_DIR share/qorv)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QORVConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/QORVConfig.cmake INSTALL_DESTINATION lib/cmake/QORV
                              PATH_VARS QORV_SHARE_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QORVConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QORVConfig.cmake ${CMAKE_BINARY_DIR}/QORVConfigVersion.cmake
        DESTINATION lib/cmake/QORV)

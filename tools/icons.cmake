# The program's icon in its PNG sizes -> builtin::icons() (raw).
file(GLOB ICON_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/icons/*.png)
tess_embed_files(${GEN}/icons.cpp icons RAW ${PROJECT_SOURCE_DIR}/icons ${ICON_FILES})
target_sources(tess_builtin_data PRIVATE ${GEN}/icons.cpp)

# `cmake --install <build> [--prefix P]` lays the server out as it runs:
#
#   P/bin/velbrook
#   P/bin/velbrook-image                   the picture worker, found beside the server
#   P/share/velbrook/cmd/app/              the working directory (empty)
#   P/share/velbrook/internal/templates/   found as ./../../internal/templates
#   P/share/velbrook/web/                  found as ../../web
#   P/share/velbrook/db/migrations/        found as ../../db/migrations
#   P/share/velbrook/config/.env           a link to the settings file below
#   P/share/velbrook/velbrook.service      the example unit, with P's paths
#   ETC/velbrook/velbrook.env.example      every setting with its default
#
# ETC is /etc for the prefix /usr and P/etc otherwise, so the settings file
# is /usr/local/etc/velbrook/velbrook.env for the default prefix. The server's
# relative paths stay as they are: run it from share/velbrook/cmd/app.
include(GNUInstallDirs)

install(TARGETS velbrook velbrook-image RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/velbrook/cmd/app)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/internal/templates DESTINATION ${CMAKE_INSTALL_DATADIR}/velbrook/internal)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/web DESTINATION ${CMAKE_INSTALL_DATADIR}/velbrook)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/db/migrations DESTINATION ${CMAKE_INSTALL_DATADIR}/velbrook/db)

# Paths that depend on the prefix are settled at install time, when
# `--prefix` may have replaced the configured one.
install(CODE "set(VELBROOK_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")\nset(VELBROOK_DATADIR \"${CMAKE_INSTALL_DATADIR}\")\nset(VELBROOK_BINDIR \"${CMAKE_INSTALL_BINDIR}\")")
install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(etc "/etc")
  else()
    set(etc "${CMAKE_INSTALL_PREFIX}/etc")
  endif()
  set(share "${CMAKE_INSTALL_PREFIX}/${VELBROOK_DATADIR}/velbrook")
  set(settings "${etc}/velbrook/velbrook.env")

  file(MAKE_DIRECTORY "$ENV{DESTDIR}${share}/config" "$ENV{DESTDIR}${etc}/velbrook")
  message(STATUS "Installing: $ENV{DESTDIR}${share}/config/.env -> ${settings}")
  file(CREATE_LINK "${settings}" "$ENV{DESTDIR}${share}/config/.env" SYMBOLIC)
  message(STATUS "Installing: $ENV{DESTDIR}${etc}/velbrook/velbrook.env.example")
  file(COPY_FILE "${VELBROOK_SOURCE_DIR}/config/.env.example" "$ENV{DESTDIR}${etc}/velbrook/velbrook.env.example")

  file(READ "${VELBROOK_SOURCE_DIR}/deploy/velbrook.service" unit)
  string(REPLACE "/usr/local/bin/velbrook" "${CMAKE_INSTALL_PREFIX}/${VELBROOK_BINDIR}/velbrook" unit "${unit}")
  string(REPLACE "/usr/local/share/velbrook" "${share}" unit "${unit}")
  string(REPLACE "/usr/local/etc/velbrook" "${etc}/velbrook" unit "${unit}")
  message(STATUS "Installing: $ENV{DESTDIR}${share}/velbrook.service")
  file(WRITE "$ENV{DESTDIR}${share}/velbrook.service" "${unit}")
]])

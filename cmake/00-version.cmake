# Identity shared by the shell and the packaging.
set(TARNWELL_PACKAGE_NAME "tarnwell")
set(TARNWELL_VERSION "${PROJECT_VERSION}")

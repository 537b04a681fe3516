# Writes the map page with the map library's script and styles in place of its two markers.
file(READ ${TEMPLATE} page)
file(READ ${MAP_DIR}/leaflet.css css)
file(READ ${MAP_DIR}/leaflet.js js)
# The library's closing source-map comment names a file the server does not have.
string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*\n?$" "\n" js "${js}")
string(REPLACE "/*@map-styles@*/" "${css}" page "${page}")
string(REPLACE "/*@map-script@*/" "${js}" page "${page}")
file(WRITE ${OUTPUT} "${page}")

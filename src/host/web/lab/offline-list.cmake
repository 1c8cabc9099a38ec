# Writes the page's service worker: sw.js.in with the page's files (every file in PAGE, relative
# to it) and a version made from their contents, so that a new build replaces what browsers keep.
#   cmake -DPAGE=dir -DTEMPLATE=sw.js.in -P offline-list.cmake
file(GLOB_RECURSE files RELATIVE ${PAGE} ${PAGE}/*)
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(list "'./'")
set(hashes "")
foreach(f ${files})
    string(APPEND list ", './${f}'")
    file(SHA256 ${PAGE}/${f} h)
    string(APPEND hashes "${f}:${h};")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 VERSION)
set(FILES ${list})
configure_file(${TEMPLATE} ${PAGE}/sw.js @ONLY)

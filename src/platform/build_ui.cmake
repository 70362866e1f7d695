# Builds the front end: `npm ci` when ui/node_modules does not match the lock file, then
# `npm run build`. Run by the build with -DUI_DIR= -DNPM= -DSTAMP=.

function(stop reason)
  message(FATAL_ERROR "The front end could not be built: ${reason}")
endfunction()

set(lock ${UI_DIR}/package-lock.json)
set(installed ${UI_DIR}/node_modules/.velmora-lock)  # the same mark scripts/install-deps keeps
if(EXISTS ${lock})
  set(fresh FALSE)
  if(EXISTS ${installed})
    file(SHA256 ${lock} lock_hash)
    file(SHA256 ${installed} installed_hash)
    if(lock_hash STREQUAL installed_hash)
      set(fresh TRUE)
    endif()
  endif()
  if(NOT fresh)
    execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                    WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      stop("`npm ci` in ui/ failed (${rc})")
    endif()
    file(COPY_FILE ${lock} ${installed})
  endif()
elseif(NOT EXISTS ${UI_DIR}/node_modules)
  stop("ui/ has neither package-lock.json nor node_modules")
endif()

execute_process(COMMAND ${NPM} run build WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  stop("`npm run build` in ui/ failed (${rc})")
endif()
if(NOT EXISTS ${UI_DIR}/dist/index.html)
  stop("`npm run build` made no ui/dist/index.html")
endif()
file(TOUCH ${STAMP})

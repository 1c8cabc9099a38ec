# Makes the program's icon from its own default plot, drawn headless:
#   cmake -DEULER3D=... -DMKICON=... -DWORK=dir -DOUT=icon.png -P make-icon.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${EULER3D} --headless --keys g --snapshots ${WORK}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 2)  # 2: the script is used up at "Press Enter", after the plot
    message(FATAL_ERROR "the default plot ended with status ${status}: ${errors}")
endif()
file(GLOB shots ${WORK}/*.png)
list(SORT shots)
list(LENGTH shots count)
if(count EQUAL 0)
    message(FATAL_ERROR "the default plot saved no snapshot in ${WORK}")
endif()
list(GET shots -1 plot)
# The attractor's square, at the screen's 4:3 shape: 240 columns of 1 and 175 rows of 480/350.
execute_process(COMMAND ${MKICON} ${plot} ${OUT} 128 310 88 240 175 RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "mkicon failed")
endif()

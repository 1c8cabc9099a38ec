// The floating-point faults that end the program: their messages and exit statuses.
#include "machine/fpu.h"

#include "machine/output.h"
#include "machine/process.h"

namespace {

// Turns a fault into its texts and exit status and ends the program with them. fp_raise looks the
// texts up once, shows one, records the other and exits; the pointers refer to string literals, so
// copies stay valid.
struct fault_text {
    const char* message;       // what goes to the console's standard error
    const char* exit_message;  // the same without the surrounding line ends
};

fault_text text_of(fp_fault fault) {
    switch (fault) {
        case fp_fault::divide_by_zero:
            return {"\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by 0\r\n",
                    "run-time error M6103: MATH\n- floating-point error: divide by 0"};
        case fp_fault::overflow:
            return {"\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n",
                    "run-time error M6104: MATH\n- floating-point error: overflow"};
        // Leaves the switch for the shared return below, which also covers a value outside the
        // enumerators.
        case fp_fault::invalid:
            break;
    }
    return {"\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n",
            "run-time error M6101: MATH\n- floating-point error: invalid"};
}

}  // namespace

int fp_fault_status(fp_fault fault) {
    switch (fault) {
        case fp_fault::divide_by_zero:
            return 131;
        case fp_fault::overflow:
            return 132;
        case fp_fault::invalid:
            break;
    }
    // 128 plus the enumerator: invalid is 1, so 129.
    return 129;
}

const char* fp_fault_message(fp_fault fault) {
    return text_of(fault).message;
}

void fp_raise(fp_fault fault) {
    const fault_text text = text_of(fault);
    con_write_stderr(text.message);
    // Must precede machine_exit, which never returns and runs the backend's shutdown and the exit
    // hook, where the message can be read.
    machine_record_exit_message(text.exit_message);
    machine_exit(fp_fault_status(fault));
}

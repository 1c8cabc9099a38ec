// #separation: how fast the runs of a spread move apart. Its place in the lab; filled by its own
// module.
export function mountSeparation(section, lab) {}

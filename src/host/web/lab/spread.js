// #spread: many starts at once around the initial point. Its place in the lab; filled by its
// own module.
export function mountSpread(section, lab) {}

// #gif: animations of the screen and of the 3-D view. Its place in the lab; filled by its own
// module.
export function mountGif(section, lab) {}

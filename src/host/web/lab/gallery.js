// #gallery: example systems to load. Its place in the lab; filled by its own module.
export function mountGallery(section, lab) {}

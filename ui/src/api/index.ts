export * from './commands';
export { openCertificateDialog } from './dialog';
export { invoke } from './invoke';
export type * from './types';
export { splitFailure, type Failure } from './failure';
export { followEmulators } from './emulators';

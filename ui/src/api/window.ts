import { invoke } from './invoke';

// Asks the shell to close the window as the desktop's close button does: with a
// tray it hides there, without one the app quits. The shell answers null.
export function closeWindow(): Promise<unknown> {
  return invoke('close_window', {});
}

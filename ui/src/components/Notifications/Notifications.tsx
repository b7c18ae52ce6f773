import { ToastContainer } from 'react-toastify';
import './Notifications.css';

// The one notification area of the window. react-toastify registers
// containers by id, so a second container (one per form, while two forms
// cross-fade) would unregister the first on unmount and silence later toasts.
export function Notifications() {
  return (
    <ToastContainer
      position="top-right"
      autoClose={2000}
      hideProgressBar={false}
      newestOnTop={false}
      closeOnClick
      pauseOnHover
      pauseOnFocusLoss
      draggable
      draggablePercent={80}
      rtl={false}
      theme="dark"
    />
  );
}

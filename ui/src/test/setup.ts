import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { toast } from 'react-toastify';
import { afterEach } from 'vitest';

afterEach(() => {
  cleanup();
  // Toasts raised while no container is mounted wait in a global queue;
  // drop them so they cannot surface in the next test.
  toast.dismiss();
});

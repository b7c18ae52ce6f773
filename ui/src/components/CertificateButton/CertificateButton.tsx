import { useId, type MouseEvent } from 'react';
import { FiUpload } from 'react-icons/fi';
import { certificateLabel } from '../../lib/labels';
import './CertificateButton.css';

interface CertificateButtonProps {
  id: string;
  // Id of the form's label for this control; the button is named by it and
  // by its own text.
  labelId: string;
  isUploaded: boolean;
  chosenPath: string | null;
  disabled: boolean;
  onClick: () => void;
}

export function CertificateButton({ id, labelId, isUploaded, chosenPath, disabled, onClick }: CertificateButtonProps) {
  const textId = useId();
  const handleClick = (event: MouseEvent<HTMLButtonElement>) => {
    event.preventDefault();
    onClick();
  };
  return (
    <button
      id={id}
      type="button"
      className="certificate-button"
      aria-labelledby={`${labelId} ${textId}`}
      title={chosenPath ?? undefined}
      disabled={disabled}
      onClick={handleClick}
    >
      <span className="certificate-button__row">
        <span id={textId} className="certificate-button__label">
          {certificateLabel(isUploaded, chosenPath)}
        </span>
        <FiUpload className="certificate-button__glyph" aria-hidden="true" />
      </span>
    </button>
  );
}

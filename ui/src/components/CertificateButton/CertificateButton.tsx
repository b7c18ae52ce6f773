import { useId, type MouseEvent } from 'react';
import { FiUpload } from 'react-icons/fi';
import type { CertificateSummary } from '../../api/types';
import { certificateLabel, certificateTooltip } from '../../lib/labels';
import './CertificateButton.css';

interface CertificateButtonProps {
  id: string;
  // Id of the form's label for this control; the button is named by it and
  // by its own text.
  labelId: string;
  isUploaded: boolean;
  // The file chosen in this form for the current host, not yet stored.
  chosenPath: string | null;
  // The chosen file's certificate, or else the stored one, when known.
  summary: CertificateSummary | null;
  disabled: boolean;
  onClick: () => void;
}

export function CertificateButton({
  id,
  labelId,
  isUploaded,
  chosenPath,
  summary,
  disabled,
  onClick,
}: CertificateButtonProps) {
  const textId = useId();
  const handleClick = (event: MouseEvent<HTMLButtonElement>) => {
    event.preventDefault();
    onClick();
  };
  const expired = summary?.expired === true;
  return (
    <button
      id={id}
      type="button"
      className="certificate-button"
      aria-labelledby={`${labelId} ${textId}`}
      title={certificateTooltip(chosenPath, summary)}
      disabled={disabled}
      onClick={handleClick}
    >
      <span className="certificate-button__row">
        <span id={textId} className="certificate-button__label">
          {certificateLabel(isUploaded, chosenPath)}
          {expired && <span className="certificate-button__expired"> (expired)</span>}
        </span>
        <FiUpload className="certificate-button__glyph" aria-hidden="true" />
      </span>
    </button>
  );
}

import { useId, type MouseEvent } from 'react';
import { FiUpload } from 'react-icons/fi';
import type { CertificateSummary } from '../../api/types';
import { certificateLabel, certificateTooltip } from '../../lib/labels';
import { Hint } from '../Hint/Hint';
import { MiddleEllipsis } from '../MiddleEllipsis/MiddleEllipsis';
import './CertificateButton.css';

interface CertificateButtonProps {
  id: string;
  // Id of the form's label for this control; the button is named by it and
  // by its own text, and described by the whole file name.
  labelId: string;
  // Id of the text that says why the last choice failed, if any.
  describedBy?: string;
  isUploaded: boolean;
  // The file chosen in this form for the current host, not yet stored.
  chosenPath: string | null;
  // The chosen file's certificate, or else the stored one, when known.
  summary: CertificateSummary | null;
  disabled: boolean;
  // Why the button is disabled, shown on hover.
  disabledReason?: string;
  onClick: () => void;
}

// The chosen file's name is shown whole where it fits, else shortened in the middle so that its
// end (the part that tells files apart) stays; the path, subject and expiry are one hover or
// focus away.
export function CertificateButton({
  id,
  labelId,
  describedBy,
  isUploaded,
  chosenPath,
  summary,
  disabled,
  disabledReason,
  onClick,
}: CertificateButtonProps) {
  const textId = useId();
  const wholeId = useId();
  const handleClick = (event: MouseEvent<HTMLButtonElement>) => {
    event.preventDefault();
    onClick();
  };
  const expired = summary?.expired === true;
  const label = certificateLabel(isUploaded, chosenPath);
  return (
    <Hint className="certificate-button__hint" text={disabled ? disabledReason : certificateTooltip(chosenPath, summary)}>
      <button
        id={id}
        type="button"
        className="certificate-button"
        aria-labelledby={`${labelId} ${textId}`}
        aria-describedby={describedBy === undefined ? wholeId : `${wholeId} ${describedBy}`}
        disabled={disabled}
        onClick={handleClick}
      >
        <span className="certificate-button__row">
          {/* The name as shown, maybe shortened, names the button; the whole name describes it. */}
          <span id={wholeId} className="visually-hidden">
            {label}
          </span>
          <span id={textId} className="certificate-button__label">
            <MiddleEllipsis className="certificate-button__name" text={label} hint={null} />
            {expired && <span className="certificate-button__expired">(expired)</span>}
          </span>
          <FiUpload className="certificate-button__glyph" aria-hidden="true" />
        </span>
      </button>
    </Hint>
  );
}
